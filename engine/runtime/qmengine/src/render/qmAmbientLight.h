// qmAmbientLight: a box of ambient colour. A receiver whose box overlaps
// ambient boxes blends their colours into its ambient colour by the share of
// its volume each one covers (see qmLightManager.h). An ambient light is
// registered with the manager for its whole life.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmBox.h"

class qmAmbientLight {
public:
    // A zero box of colour (0, 0, 0), registered with the manager.
    qmAmbientLight();
    qmAmbientLight(const qmBox& box, f32 r, f32 g, f32 b);
    // Unregisters.
    ~qmAmbientLight();
    qmAmbientLight(const qmAmbientLight&) = delete;
    qmAmbientLight& operator=(const qmAmbientLight&) = delete;

    void SetBox(const qmBox& box) { m_box = box; }
    const qmBox& GetBox() const { return m_box; }
    void SetColour(f32 r, f32 g, f32 b)
    {
        m_colour[0] = r;
        m_colour[1] = g;
        m_colour[2] = b;
    }
    const f32* GetColour() const { return m_colour; }

    qmListNode<qmAmbientLight> m_listNode;

private:
    qmBox m_box;
    f32 m_colour[3];
};
