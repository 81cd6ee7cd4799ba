<html>
<head>
<title>Boats for sale</title>
<link rel="stylesheet" href="css/site.css">
</head>
<body>
<h1>Boats for sale</h1>
<p>Page <a href="products.php?id=1">1</a> | <a href="products.php?id=2">2</a></p>
<p><img src="img/logo.gif" alt=""> <a href="index.htm">Home</a></p>
</body>
</html>
