int main() { return 0; } // placeholder until start-up is written
