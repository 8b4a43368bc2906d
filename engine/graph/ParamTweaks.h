#pragma once

// Panel records: how the editor places one parameter of a compound (published flag,
// position, graphic, name and value display, control type, page flags), and the text
// view's record with its parameter list. Owned by the compound; message thread only.

#include "engine/model/Observable.h"

#include <string>
#include <vector>

namespace velta
{

class ADspParam;

class ParamTweaks : public Observable
{
public:
    explicit ParamTweaks (ADspParam* param);

    // A visible record first hides itself (code 4), so its compound stops publishing it.
    ~ParamTweaks() override;

    ParamTweaks (const ParamTweaks&) = delete;
    ParamTweaks& operator= (const ParamTweaks&) = delete;

    ADspParam* getParam() const noexcept { return param; }

    bool isVisible() const noexcept { return visible; }

    // Notifies code 4 when the flag changes; the only setter that notifies.
    void setVisible (bool shouldBeVisible);

    int getX() const noexcept { return x; }
    void setX (int newX) noexcept { x = newX; }
    int getY() const noexcept { return y; }
    void setY (int newY) noexcept { y = newY; }

    std::string getGraphicFile() const { return graphicFile; }
    void setGraphicFile (const std::string& file) { graphicFile = file; }

    bool getShowName() const noexcept { return showName; }
    void setShowName (bool shouldShow) noexcept { showName = shouldShow; }
    bool getShowValue() const noexcept { return showValue; }
    void setShowValue (bool shouldShow) noexcept { showValue = shouldShow; }

    int getControlType() const noexcept { return controlType; }
    void setControlType (int type) noexcept { controlType = type; }

    // Bit 0 = the editor's first page, bit 1 = its second page.
    static constexpr int numPages = 2;
    std::vector<bool> getPageFlags() const { return pageFlags; }

    // Bits other than 0 and 1 are ignored: a record holds two page flags.
    void setPageFlag (int bit, bool on);

protected:
    ParamTweaks (ADspParam* param, int x, int y, const std::string& graphicFile, bool page1, bool page2);

private:
    ADspParam* param = nullptr;
    bool visible = false;
    int x = -1;
    int y = -1;
    std::string graphicFile;
    bool showName = true;
    bool showValue = true;
    int controlType = 0;
    std::vector<bool> pageFlags { true, false };
};

class TextViewTweak : public ParamTweaks
{
public:
    TextViewTweak();

    // Appends without a duplicate check.
    void addParam (ADspParam* param) { params.push_back (param); }

    // Drops every entry of a parameter that is going away, or every entry.
    void removeParam (const ADspParam* param);
    void clearParams() noexcept { params.clear(); }

    const std::vector<ADspParam*>& getParams() const noexcept { return params; }

private:
    std::vector<ADspParam*> params;
};

} // namespace velta
