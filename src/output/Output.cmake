# velunar_output library
