#pragma once

// The tests call the program's names as its own layers do among themselves, without the layer:
// `to_text`, `Client`, `Options`, `verb_table`. Naming the namespaces here lets the directives
// come before the headers that fill them.

namespace selmo::base {}
namespace selmo::suite {}
namespace selmo::cli {}
namespace selmo::verbs {}

using namespace selmo;
using namespace selmo::base;
using namespace selmo::suite;
using namespace selmo::cli;
using namespace selmo::verbs;
