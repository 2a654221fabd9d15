// The floor of a process's cost: a program that loads the same shared
// libraries as hhcalc and exits at once (see bench/batch_process.sh).
int main() { return 0; }
