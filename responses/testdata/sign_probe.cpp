// A small program that the Windows build signs with a throw-away certificate,
// so the signer check can be tried on a real signature.
int main() { return 0; }
