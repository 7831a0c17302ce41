// The live demonstration, run instead of the cases (vorit.mode=demo).
#ifndef DEMO_H
#define DEMO_H

void run_demo();

#endif
