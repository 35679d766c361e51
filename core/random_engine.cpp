// Placeholder until its owner fills it in.
#include "core/random_engine.h"

TRandomEngine::TRandomEngine() {}
void TRandomEngine::SetMin(int32_t) {}
void TRandomEngine::SetMax(int32_t) {}
void TRandomEngine::Reset() {}
int32_t TRandomEngine::Next() { return 0; }
