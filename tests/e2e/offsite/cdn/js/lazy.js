// Moves the lazy attributes into place, as lazy-loading libraries do once an element shows.
document.addEventListener("DOMContentLoaded", function () {
  var pairs = [["data-src", "src"], ["data-srcset", "srcset"], ["data-original", "src"],
               ["data-lazy-src", "src"]];
  document.querySelectorAll("img, iframe").forEach(function (el) {
    pairs.forEach(function (p) {
      var v = el.getAttribute(p[0]);
      if (v) el.setAttribute(p[1], v);
    });
  });
  document.querySelectorAll("[data-bg], [data-background]").forEach(function (el) {
    var v = el.getAttribute("data-bg") || el.getAttribute("data-background");
    el.style.backgroundImage = /^url\(/.test(v) ? v : "url(" + v + ")";
  });
});
