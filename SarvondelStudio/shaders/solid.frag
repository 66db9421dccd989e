void main() { fragColor = u.color; }
