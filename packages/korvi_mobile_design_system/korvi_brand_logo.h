#pragma once

#include <QWidget>

namespace korvi::design {

class KorviBrandBadge;
class KorviTextLine;

// The design package's brand logo: the badge, then the word mark "Korvi
// Pharma" and, optionally, the tagline below it. Everything is sized from one
// figure, the badge's side. For assistive technology the whole is one image
// named "كورفي فارما".
class KorviBrandLogo final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviBrandLogo(int size, bool showTagline = true, QWidget *parent = nullptr);

    static QString wordMark();
    static QString tagline();

    int logoSize() const { return m_size; }
    bool hasTagline() const { return m_tagline != nullptr; }

    KorviBrandBadge *badge() const { return m_badge; }

private:
    int m_size;
    KorviBrandBadge *m_badge = nullptr;
    KorviTextLine *m_wordMark = nullptr;
    KorviTextLine *m_tagline = nullptr;
};

} // namespace korvi::design
