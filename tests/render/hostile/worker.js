fetch('write/worker-post', { method: 'POST', body: 'w=1' }).catch(function () {});
fetch('data/worker-read.json').catch(function () {});
fetch('go/worker').catch(function () {});
