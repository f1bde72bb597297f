#pragma once

// The product form's field editors, one kind per file.
#include "gui/product/field_editor.h"
#include "gui/product/many2one_field_editor.h"
#include "gui/product/selection_field_editor.h"
#include "gui/product/text_field_editor.h"
