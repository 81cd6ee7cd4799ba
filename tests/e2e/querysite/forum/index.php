<!DOCTYPE html>
<html><head><title>forum/index.php without a query</title></head><body><p>forum/index.php</p></body></html>
