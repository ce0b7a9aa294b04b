/* The harness's floor: a program that does nothing. Its time and peak memory are what starting,
   reaping and measuring any program cost. */
int main(void) {
    return 0;
}
