#pragma once
// A producer that reaches below the dataset layer's public headers:
// check_includes.sh must refuse it.
#include "data/internal/statement.h"
#include "data/table.h"
