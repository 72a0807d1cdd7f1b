// qmTextTag: a markup tag of a formatted text ("<font color=FF0000>red</font>")
// and the factories that make tags by name.
//
// A tag is created by the formatter when it meets an open tag whose name a
// factory of the program's tag table begins with; the formatter records the
// positions and lengths of the open and end tags, hands each name=value
// attribute to SetAttribute through the tag's attribute table and calls
// Finish once the open tag is read. The tag lives in the format result's two
// lists (open order and end order) until the formatting is released.
//
// Apply and End are called by the text's layout at the open and end tag; the
// base versions do nothing. GetWidth is the inline width a tag takes before
// scaling (0 for tags that only change the look of their characters).
//
// The attribute values keep what was given; the defaults are the values a
// tag has when its attributes are missing or dropped. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmRenderPass;
class qmTextComponent;

class qmTextTag {
public:
    enum Kind : u32 {
        kKind_Color = 1,
        kKind_Shake = 2,
        kKind_Wave = 3,
        kKind_Image = 4,
    };

    static constexpr u32 kAttributeNameSize = 32;

    // One row of a tag's attribute table; the table ends with index -1.
    struct Attribute {
        char m_name[kAttributeNameSize];
        s32 m_index;
    };

    qmTextTag(u32 kind, const Attribute* attributes);
    virtual ~qmTextTag();
    qmTextTag(const qmTextTag&) = delete;
    qmTextTag& operator=(const qmTextTag&) = delete;

    // value points into the text and is not terminated.
    virtual void SetAttribute(s32 index, const char* value, u32 length);
    virtual void Finish();
    virtual void Apply(qmTextComponent* component, u32 slot);
    virtual void End(qmTextComponent* component, u32 slot);
    virtual f32 GetWidth() const;

    // The index of the attribute table's first entry whose name begins with
    // the length characters of name, or -1 (also for an empty name).
    s32 FindAttribute(const char* name, u32 length) const;

    u32 GetKind() const { return m_kind; }
    bool HasEnd() const { return m_endPosition != nullptr; }

    u32 m_kind;
    const char* m_openPosition;
    s32 m_openLength;  // characters of the open tag, -1 until parsed
    const char* m_endPosition;
    s32 m_endLength;  // -1 until matched
    s32 m_factoryIndex;
    const Attribute* m_attributes;
    f32 m_timeStep;  // set by the text each frame
    qmListNode<qmTextTag> m_openNode;
    qmListNode<qmTextTag> m_endNode;
};

// Makes the tags of one name. The name is not copied.
class qmTextTagFactory {
public:
    explicit qmTextTagFactory(const char* name) : m_name(name) {}
    virtual ~qmTextTagFactory() = default;
    qmTextTagFactory(const qmTextTagFactory&) = delete;
    qmTextTagFactory& operator=(const qmTextTagFactory&) = delete;

    // A new tag from the current heap, or null when no memory is left. The
    // two further arguments are always 0 from the formatter.
    virtual qmTextTag* Create(qmRenderPass* pass, s32 argument1, s32 argument2) const = 0;

    const char* GetName() const { return m_name; }

private:
    const char* m_name;
};

// The factory of a tag class made from its render pass.
template <typename Tag>
class qmTextTagFactoryT : public qmTextTagFactory {
public:
    explicit qmTextTagFactoryT(const char* name) : qmTextTagFactory(name) {}
    qmTextTag* Create(qmRenderPass* pass, s32 argument1, s32 argument2) const override
    {
        (void)argument1;
        (void)argument2;
        return QM_NEW_TOP Tag(pass);
    }
};

// "color" or "c": hexadecimal RRGGBB; opaque black by default. The colour
// word is 0xAARRGGBB with alpha 255. Apply remembers the text's colour and
// gives the following characters the tag's colour with the text's alpha;
// End restores the remembered colour.
class qmTextColorTag : public qmTextTag {
public:
    explicit qmTextColorTag(qmRenderPass* pass);
    void SetAttribute(s32 index, const char* value, u32 length) override;
    void Apply(qmTextComponent* component, u32 slot) override;
    void End(qmTextComponent* component, u32 slot) override;
    u32 GetColor() const { return m_color; }

private:
    u32 m_color;
    u32 m_savedColor;
};

// "offsetx" and "offsety": the jitter of the characters, 0.3 each by default.
// Apply turns the text's jitter on with them; End turns it off.
class qmTextShakeTag : public qmTextTag {
public:
    explicit qmTextShakeTag(qmRenderPass* pass);
    void SetAttribute(s32 index, const char* value, u32 length) override;
    void Apply(qmTextComponent* component, u32 slot) override;
    void End(qmTextComponent* component, u32 slot) override;
    f32 GetOffsetX() const { return m_offsetX; }
    f32 GetOffsetY() const { return m_offsetY; }

private:
    f32 m_offsetX;
    f32 m_offsetY;
};

// "offsety" amplitude (0.35), "increment" phase step per character (0.3) and
// "speed" (8.0); the phase starts at 0. Apply moves the phase on by speed x
// the time step and turns the text's wave on with (phase, amplitude,
// increment); End turns it off.
class qmTextWaveTag : public qmTextTag {
public:
    explicit qmTextWaveTag(qmRenderPass* pass);
    void SetAttribute(s32 index, const char* value, u32 length) override;
    void Apply(qmTextComponent* component, u32 slot) override;
    void End(qmTextComponent* component, u32 slot) override;
    f32 GetAmplitude() const { return m_amplitude; }
    f32 GetIncrement() const { return m_increment; }
    f32 GetSpeed() const { return m_speed; }
    f32 GetPhase() const { return m_phase; }

private:
    f32 m_amplitude;
    f32 m_increment;
    f32 m_speed;
    f32 m_phase;
};
