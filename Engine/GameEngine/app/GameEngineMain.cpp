// Placeholder until the application subsystem lands.
int main() { return 0; }
