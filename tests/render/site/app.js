// Data by fetch() and by XMLHttpRequest.
fetch('data/info.json').then(function (r) { return r.json(); }).then(function (info) {
  document.title = info.title;
});
var xhr = new XMLHttpRequest();
xhr.open('GET', 'data/note.txt');
xhr.send();

// A worker that imports a library and loads its data.
var worker = new Worker('worker/search-worker.js');
worker.postMessage('start');

// A list of links built from JSON, then an address of its own.
fetch('data/links.json').then(function (r) { return r.json(); }).then(function (links) {
  var list = document.getElementById('generated');
  links.forEach(function (l) {
    var li = document.createElement('li');
    var a = document.createElement('a');
    a.href = l.href;
    a.textContent = l.title;
    li.appendChild(a);
    list.appendChild(li);
  });
  history.pushState({ section: 1 }, '', 'pushed.html');
});

// Not for the copy: refused, directly and through a redirect.
fetch('private/secret.json').catch(function () {});
fetch('go/secret').catch(function () {});

// The search index, loaded only once the reader clicks into the search box.
document.getElementById('site-search').addEventListener('focus', function () {
  fetch('data/search-index.json').then(function (r) { return r.json(); }).then(function (index) {
    document.getElementById('site-search').dataset.entries = index.entries.length;
  });
}, { once: true });

// A picture loaded when it comes into view.
var observed = document.getElementById('observed');
new IntersectionObserver(function (entries, observer) {
  entries.forEach(function (e) {
    if (e.isIntersecting) {
      e.target.src = e.target.dataset.src;
      observer.unobserve(e.target);
    }
  });
}).observe(observed);

// A picture loaded only once the reader scrolled near the end.
window.addEventListener('scroll', function onScroll() {
  if (window.scrollY + window.innerHeight >= document.body.scrollHeight - 300) {
    document.getElementById('scrolled').src = 'img/scrolled.png';
    window.removeEventListener('scroll', onScroll);
  }
});

// Once loaded, the page tries to go elsewhere and to open a window.
window.addEventListener('load', function () {
  setTimeout(function () {
    window.open('pages/three.html?opened=1');
    location.href = 'pages/two.html?moved=1';
  }, 50);
});
