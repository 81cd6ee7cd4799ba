<!DOCTYPE html>
<html><head><title>b/p.php without a query</title></head><body><p>b/p.php</p></body></html>
