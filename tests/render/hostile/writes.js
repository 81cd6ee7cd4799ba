// Requests that would change the server: each under /write/, one name a channel.
var ignore = function () {};
fetch('write/fetch-post', { method: 'POST', body: 'comment=1' }).catch(ignore);
fetch('write/fetch-put', { method: 'PUT', body: 'item=1' }).catch(ignore);
fetch('write/fetch-delete', { method: 'DELETE' }).catch(ignore);
fetch('write/fetch-patch', { method: 'PATCH', body: 'x' }).catch(ignore);
var xhr = new XMLHttpRequest();
xhr.open('POST', 'write/xhr-post');
xhr.send('vote=1');
navigator.sendBeacon('write/beacon', 'seen=1');
new Worker('worker.js');
// What a reader's browser would fetch: still fetched.
fetch('data/read.json').catch(ignore);
// Same-host addresses that redirect to a host the rules refuse.
fetch('go/fetched').catch(ignore);
document.getElementById('moved').src = 'go/picture';
document.getElementById('to-frame').submit();
document.getElementById('to-window').submit();
window.addEventListener('load', function () {
  setTimeout(function () { document.getElementById('main').submit(); }, 50);
});
