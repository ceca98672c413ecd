// A program that takes the connection keeper's header in place of
// data/process_connections.h: check_includes.sh must refuse it.
#include "data/internal/connection_keeper.h"
#include "main.h"

int main() { return 0; }
