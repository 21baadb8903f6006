// Linked with one layer's whole library and the layers below it: a call
// from that layer up to one above it leaves a symbol undefined, and this
// program does not link.
int main() {
  return 0;
}
