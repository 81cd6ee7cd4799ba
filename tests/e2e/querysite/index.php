<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>PHP home</title></head>
<body><h1>PHP home</h1>
<p><a href="index.html">home</a> <a href="?page=3">page 3 by query only</a></p>
</body></html>
