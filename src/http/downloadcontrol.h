#pragma once
// One HTTP transfer at a time over its own connection: GET, body appended to a local file,
// at most one redirect followed, result text handed to the channel's completion.
#include <QByteArray>
#include <QObject>
#include <QString>

namespace http {

class DownloadControl : public QObject {
    Q_OBJECT
public:
    explicit DownloadControl(QObject *parent = nullptr);
    ~DownloadControl() override;

    void downloadFile(const QString &url, const QString &localPath, qint16 channel);
    qint16 State() const;
    void stopDownload();
    void Reset();
    void closeState();
    QString getSaveFile() const;
    qint32 getDownloadedBytes() const;
    static QByteArray GETDATAHEAD(const QByteArray &header, const QByteArray &field);

Q_SIGNALS:
    // The end of a transfer: the completion of its channel (doClosePage, doCloseImage or
    // doCloseOther) is connected here. `result` is the whole response or "DLERROR ...".
    void transferEnded(qint16 channel, const QByteArray &result);
};

} // namespace http
