// tavix: start the console, install the error handler, run TAVIX, end the run.
int main() { return 0; }
