/*
 * Gives the pool interface's virtual destructor its out-of-line definition.
 */
#include "framework/ComponentFx.h"

ComponentFxPool::~ComponentFxPool() {}
