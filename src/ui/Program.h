#pragma once

// The program body: application set-up, the windows in their order, the event loop.
int RunVelunar(int argc, char** argv);
