// The benchmark, run instead of the cases (vorit.mode=bench).
#ifndef BENCH_H
#define BENCH_H

void run_bench();

#endif
