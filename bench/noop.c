/* The floor of a program's start: does nothing, linked statically. */
int main(void) { return 0; }
