#include "framework/qmCameraBase.h"

qmCameraBase::qmCameraBase() : m_zoom(1.0f), m_targetZoom(1.0f), m_minZoom(0.5f), m_maxZoom(5.0f) {}

qmCameraBase::~qmCameraBase() {}
