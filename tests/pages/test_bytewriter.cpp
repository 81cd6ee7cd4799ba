// The writer page passes build their texts with: pieces come out in order and whole when
// they outgrow the room made ahead, and taking the text leaves nothing behind.
#include "pages/bytewriter.h"
#include "testsupport.h"

#include <QTest>

class TestByteWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void piecesComeOutWholePastTheRoomMadeAhead()
    {
        for (const qsizetype expected : {qsizetype(0), qsizetype(1), qsizetype(64), qsizetype(5000)}) {
            pages::ByteWriter w(expected);
            QByteArray reference;
            for (int i = 0; i < 300; ++i) {
                const QByteArray piece = QByteArray::number(i) + QByteArray(i % 37, char('a' + i % 26));
                w += piece;
                w += '|';
                w.append(piece.constData(), 0);
                reference += piece + '|';
            }
            const QByteArray text = w.take();
            QCOMPARE(text, reference);
            QCOMPARE(text.size(), reference.size());
        }
    }
};

TB_TEST_MAIN(QCoreApplication, TestByteWriter)
#include "test_bytewriter.moc"
