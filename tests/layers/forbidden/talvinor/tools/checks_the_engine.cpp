// An operator tool may use the engine below the dataset layer: the check
// must let it pass while it refuses the other files of this folder.
#include "data/internal/connection.h"
#include "data/session.h"

int main() { return 0; }
