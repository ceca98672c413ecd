#pragma once
// A web header that reaches into the dataset layer: check_includes.sh must
// refuse it (the layers test runs the check on this folder).
#include "data/dataset.h"
#include "web/content_producer.h"
