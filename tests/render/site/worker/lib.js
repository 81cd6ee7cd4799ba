function searchIndexSize(index) { return index.docs.length; }
