import { greeting } from './helper.js';

document.querySelector('h1').dataset.greeting = greeting;
