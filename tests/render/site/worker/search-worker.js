importScripts('lib.js');
onmessage = function () {
  fetch('../data/index.json').then(function (r) { return r.json(); }).then(function (index) {
    postMessage(searchIndexSize(index));
  });
  fetch('../private/worker-secret.json').catch(function () {});
};
