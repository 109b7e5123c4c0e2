// The table store's interface for the layers above: work areas, opening and
// closing tables, movement,
// fields by name, the whole-table operations, orders and seek, relations and
// aliased field reads.
//
// Floor 2 (table store). Include this one header to use the store.
#pragma once

#include "table/indexing.h"
#include "table/movement.h"
#include "table/opening.h"
#include "table/record.h"
#include "table/relation.h"
#include "table/structure.h"
#include "table/tableops.h"
#include "table/transfer.h"
#include "table/workarea.h"
