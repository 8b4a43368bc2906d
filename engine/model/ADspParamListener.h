#pragma once

// Receives a user's work on a parameter from the editor's controls: gesture begin,
// value changed, gesture end. The plug-in's processor forwards them to the host by the
// parameter's host index; the editor's page implements it too. Message thread.

namespace velta
{

class ADspParam;

class ADspParamListener
{
public:
    virtual ~ADspParamListener() = default;

    virtual void paramGestureBegin (ADspParam* param) {}
    virtual void paramChanged (ADspParam* param) = 0;
    virtual void paramGestureEnd (ADspParam* param) {}
};

} // namespace velta
