<!DOCTYPE html>
<html><head><title>a/p.php without a query</title></head><body><p>a/p.php</p></body></html>
