# velunar_report library
