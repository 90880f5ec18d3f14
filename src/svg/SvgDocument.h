#pragma once

// The parsed page: the SVG elements with their attributes and text, each element's style properties after
// the cascade (presentation attributes, then the <style> sheet, then the style attribute), and the ids.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace svg {

struct Element;

// Text and elements in document order: text matters between the tspans of a text run.
struct Child {
    std::unique_ptr<Element> element; // null for text
    QString text;
};

struct Element {
    QString name; // the local name; only elements of the SVG namespace are kept
    // Attributes without a namespace by local name; "xlink:href" and "xml:space" by those names. Attributes of
    // other namespaces (the editor's own) are left out.
    QHash<QString, QString> attributes;
    // The cascaded value of each style property given for this element.
    QHash<QString, QString> properties;
    std::vector<Child> children;
    Element* parent = nullptr;

    QString Attribute(const QString& key) const { return attributes.value(key); }
    bool HasAttribute(const QString& key) const { return attributes.contains(key); }
    // href, or xlink:href when there is no plain one.
    QString Href() const;
};

class Document {
public:
    // Throws nothing; on failure returns false with the reason in `error`.
    bool Parse(const QByteArray& svg, QString& error);

    const Element* Root() const { return m_root.get(); }
    const Element* ById(const QString& id) const { return m_ids.value(id, nullptr); }

private:
    std::unique_ptr<Element> m_root;
    QHash<QString, const Element*> m_ids;
};

// The style properties that an attribute of the same name may give.
bool IsPresentationAttribute(const QString& name);

// "a:b; c:d !important" as (property, value, important) in order; unknown text is skipped.
struct Declaration {
    QString property;
    QString value;
    bool important = false;
};
std::vector<Declaration> ParseDeclarations(QStringView text);

} // namespace svg
