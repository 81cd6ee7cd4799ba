<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Query page</title></head>
<body><p>A page with a query. <a href="index.htm">Back</a> <img src="img/a.png" alt="a"></p></body></html>
