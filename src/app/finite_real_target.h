// A data target for a real field that refuses a value that is not a finite
// number (typed "nan", "inf" or "1e999"): the field keeps its value, nothing
// is forwarded, and the widget shows the kept value again at the next update.
// Optionally a value that is not above 0, or one outside a range, is refused
// alike.
#pragma once

#include <fx.h>

#include <cmath>

class FiniteRealTarget : public FXDataTarget {
  FXDECLARE(FiniteRealTarget)

 public:
  FiniteRealTarget() = default;
  long onCmdFiniteValue(FXObject* sender, FXSelector sel, void* ptr);
  // Refuses 0 and negative values as well (start values of the fit).
  void setPositiveOnly() { positiveOnly_ = true; }
  // Refuses values outside lowest .. highest (sigma of the Rician fit).
  void setRange(double lowest, double highest) {
    lowest_ = lowest;
    highest_ = highest;
  }

 private:
  bool positiveOnly_ = false;
  double lowest_ = -HUGE_VAL, highest_ = HUGE_VAL;
};
