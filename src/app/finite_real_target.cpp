/*
 * Checks a typed real value before the base data target stores it: for a double variable, the
 * sender's value is fetched and rejected when not finite, not positive (if required) or out of
 * range. Rejected input returns handled without reaching the base class.
 */
#include "app/finite_real_target.h"

#include <cmath>

FXDEFMAP(FiniteRealTarget) FiniteRealTargetMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDataTarget::ID_VALUE, FiniteRealTarget::onCmdFiniteValue),
    FXMAPFUNC(SEL_CHANGED, FXDataTarget::ID_VALUE, FiniteRealTarget::onCmdFiniteValue),
};

FXIMPLEMENT(FiniteRealTarget, FXDataTarget, FiniteRealTargetMap, ARRAYNUMBER(FiniteRealTargetMap))

long FiniteRealTarget::onCmdFiniteValue(FXObject* sender, FXSelector sel, void* ptr) {
  if (getType() == DT_DOUBLE && sender) {
    // What the widget would write, asked for the way the base class asks.
    FXdouble typed = 0.0;
    sender->handle(this, FXSEL(SEL_COMMAND, FXWindow::ID_GETREALVALUE), &typed);
    // Returning 1 marks the message handled, so the variable keeps its value. The negated
    // comparisons also reject NaN, which fails every comparison.
    if (!std::isfinite(typed) || (positiveOnly_ && !(typed > 0)) || !(typed >= lowest_ && typed <= highest_))
      return 1;
  }
  return FXDataTarget::onCmdValue(sender, sel, ptr);
}
