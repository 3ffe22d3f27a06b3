// Compiled, never linked, by the ctest EngineHeadersCompileUnderUndefinedSanitizer: the parameter
// table's compile-time checks must stay constant expressions when the engine is built with
// -fsanitize=undefined (GCC turns some pointer tests into run-time checks there).
#include "engine/TrackParameterTable.h"
