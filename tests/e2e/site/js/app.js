document.addEventListener("DOMContentLoaded", function () {
    document.body.className += " ready";
});
