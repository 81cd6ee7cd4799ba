document.addEventListener("DOMContentLoaded", function () {
  document.body.setAttribute("data-script", "ran");
});
