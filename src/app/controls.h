// The controls of the main window that commands reach through the Ui port.
// Filled by the control tree builder; owned by the toolkit's window tree.
#pragma once

#include <fx.h>

struct Controls {
  FXCanvas* mainCanvas = nullptr;
  FXCanvas* plotCanvas = nullptr;
  FXCanvas* thicknessCanvas = nullptr;
  FXCanvas* colourBarCanvas = nullptr;
  FXCanvas* diffCanvas = nullptr;
  FXLabel* statusLabel = nullptr;
  FXToggleButton* annotationToggle = nullptr;

  FXSlider* greyLowSlider = nullptr;
  FXSlider* greyHighSlider = nullptr;
  FXSlider* mapLowSlider = nullptr;
  FXSlider* mapHighSlider = nullptr;
  FXSlider* diffLowSlider = nullptr;
  FXSlider* diffHighSlider = nullptr;
  FXSlider* profileSlider[3] = {};

  FXTable* paramTable = nullptr;
  FXTable* statsTable = nullptr;
  FXTable* thicknessTable = nullptr;

  FXComboBox* slotCombo = nullptr;
  FXOptionMenu* modelMenu = nullptr;
  FXOptionMenu* methodMenu = nullptr;
  FXOptionMenu* noiseMenu = nullptr;
  FXTextField* sigmaField = nullptr;
  FXCheckButton* sigmaAutoCheck = nullptr;
  FXCheckButton* dropFirstCheck = nullptr;
  FXOptionMenu* regionCountMenu = nullptr;
  FXOptionMenu* layerMenu[3] = {};
  FXOptionMenu* divisionMenu[3] = {};
  FXButton* endpointsButton = nullptr;

  FXTextField* presetName[4] = {};
  FXLabel* diffMaskLabel = nullptr;
  FXLabel* diffMapLabel = nullptr;
};
