#pragma once

#include "platform/form_definition.h"

// The main window's definition, loaded when Form1 is created.
const TFormDefinition& Form1Definition();
