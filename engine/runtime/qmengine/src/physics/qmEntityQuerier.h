// qmEntityQuerier: queues physics queries for its owner entity and holds the
// results of the last physics step. While its active byte is 0 it queues
// nothing (a killed entity's queriers are switched off).
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class qmEntityQuerier : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    qmEntityQuerier() {}
    explicit qmEntityQuerier(qmComponentContainer* owner) : qmComponent(owner) {}

    u8 m_active = 1;
};
