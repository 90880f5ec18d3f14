#include "DecimalText.h"

#include "CardError.h"
#include "CardText.h"

unsigned long ParseDecimal(const std::string& digits, const std::string& what) {
    // Nine digits cannot overflow; card digit fields are eight at most.
    bool valid = !digits.empty() && digits.size() <= 9;
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!valid)
        throw CardError("\"" + CardText(digits) + "\" is not a valid number (" + what + ")");
    return value;
}
