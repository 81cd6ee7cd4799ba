// Keeps the library non-empty until its first source lands; delete when adding one.
